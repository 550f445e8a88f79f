// The families' names and help texts, and their lines. Only the
// utilization family has a unit: a family with one must end its name in
// it, and the counters' names end in none.
#include "report/openmetrics_line.h"

#include <cstring>

#include "report/metric_text.h"

struct MetricFamily {
  std::string_view name;
  std::string_view help;
};

static constexpr MetricFamily kFamilies[kMetricFamilyCount] = {
    {"srvtally_utilization_percent", "Utilization in percent"},
    {"srvtally_min_polling_loops", "Min polling loops"},
    {"srvtally_max_polling_loops", "Max polling loops"},
    {"srvtally_bytes_received", "Bytes received"},
    {"srvtally_bytes_transmitted", "Bytes transmitted"},
    {"srvtally_disk_bytes_read", "Disk bytes read"},
    {"srvtally_disk_bytes_written", "Disk bytes written"},
    {"srvtally_packets_routed", "Packets routed"},
    {"srvtally_stations_in_use", "Stations in use"},
};

// Copies text to out. Returns the end.
static inline char* PutView(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

std::size_t FormatMetricFamilyHeader(int family, char* out) {
  const MetricFamily& metric = kFamilies[family];
  char* p = PutView(out, "# TYPE ");
  p = PutView(PutView(p, metric.name), " gauge\n");
  if (family == 0) p = PutView(PutView(PutView(p, "# UNIT "), metric.name), " percent\n");
  p = PutView(PutView(PutView(p, "# HELP "), metric.name), " ");
  p = PutView(p, metric.help);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

std::size_t FormatMetricSample(const StatRecord& record, int family, NanoTime nanos,
                               bool nanoDecimals, std::string_view labels, char* out) {
  if (family == 0 && record.maxPollingLoops == 0) return 0;
  char* p = PutView(PutView(out, kFamilies[family].name), labels);
  *p++ = ' ';
  p = family == 0 ? PutUtilization(p, record) : PutDecimal(p, Counter(record, family - 1));
  *p++ = ' ';
  p = PutSeconds(p, nanos, nanoDecimals);
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}
