// Label escaping by each format's rules. The keys need none: the command
// line takes only [a-zA-Z_][a-zA-Z0-9_]*, and a value holds no line end.
#include "report/label_text.h"

// MakeLabelTexts passes each label's value through the three functions before it, one per format,
// and appends the results in label order, so csv header and columns stay aligned.
std::string EscapeTagValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == ',' || c == '=' || c == ' ') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    // Backslashes and quotes are handled in one pass, so an added backslash is never escaped
    // again.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string QuoteCsvField(std::string_view value) {
  // A plain value returns unquoted, while a"b becomes "a""b".
  if (value.find_first_of(",\"") == std::string_view::npos) return std::string(value);
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

LabelTexts MakeLabelTexts(const std::vector<Label>& labels) {
  LabelTexts texts;
  for (const Label& label : labels) {
    texts.influxTags += ',' + label.key + '=' + EscapeTagValue(label.value);
    // Still-empty text marks the first label, which opens the brace.
    texts.metricLabels += (texts.metricLabels.empty() ? "{" : ",") + label.key + "=\"" +
                          EscapeLabelValue(label.value) + '"';
    texts.csvHeader += ',' + label.key;
    texts.csvColumns += ',' + QuoteCsvField(label.value);
  }
  // Without labels no brace was opened, so none is closed.
  if (!texts.metricLabels.empty()) texts.metricLabels += '}';
  return texts;
}
