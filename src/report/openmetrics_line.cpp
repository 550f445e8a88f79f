// The families' names and help texts, and their lines. Only the
// utilization family has a unit: a family with one must end its name in
// it, and the counters' names end in none.
#include "report/openmetrics_line.h"

#include <cstring>

#include "report/metric_text.h"

// The name is padded to 32 bytes, so that a sample copies it in one fixed
// block and moves on by its length; the room after it is the line's.
struct MetricFamily {
  char name[32];
  std::size_t length;
  std::string_view help;
};

static constexpr MetricFamily kFamilies[kMetricFamilyCount] = {
    {"srvtally_utilization_percent", 28, "Utilization in percent"},
    {"srvtally_min_polling_loops", 26, "Min polling loops"},
    {"srvtally_max_polling_loops", 26, "Max polling loops"},
    {"srvtally_bytes_received", 23, "Bytes received"},
    {"srvtally_bytes_transmitted", 26, "Bytes transmitted"},
    {"srvtally_disk_bytes_read", 24, "Disk bytes read"},
    {"srvtally_disk_bytes_written", 27, "Disk bytes written"},
    {"srvtally_packets_routed", 23, "Packets routed"},
    {"srvtally_stations_in_use", 24, "Stations in use"},
};

static_assert([] {
  for (const MetricFamily& family : kFamilies) {
    if (std::string_view(family.name).size() != family.length) return false;
  }
  return true;
}());

// Copies text to out. Returns the end.
static inline char* PutView(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

std::size_t FormatMetricFamilyHeader(int family, char* out) {
  const MetricFamily& metric = kFamilies[family];
  const std::string_view name(metric.name, metric.length);
  char* p = PutView(out, "# TYPE ");
  p = PutView(PutView(p, name), " gauge\n");
  if (family == 0) p = PutView(PutView(PutView(p, "# UNIT "), name), " percent\n");
  p = PutView(PutView(PutView(p, "# HELP "), name), " ");
  p = PutView(p, metric.help);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

std::size_t FormatMetricSample(const StatRecord& record, int family, NanoTime nanos,
                               bool nanoDecimals, std::string_view labels, char* out) {
  if (family == 0 && record.maxPollingLoops == 0) return 0;
  const MetricFamily& metric = kFamilies[family];
  std::memcpy(out, metric.name, sizeof metric.name);
  char* p = out + metric.length;
  if (!labels.empty()) p = PutView(p, labels);
  *p++ = ' ';
  p = family == 0 ? PutUtilization(p, record) : PutCounterDigits(p, Counter(record, family - 1));
  *p++ = ' ';
  p = PutSeconds(p, nanos, nanoDecimals);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}
