// The --label pairs as each format writes them: influx tags, openmetrics
// labels and csv columns, escaped or quoted by that format's rules. Made
// once per run; every line then copies its text.
#ifndef SRVTALLY_REPORT_LABEL_TEXT_H_
#define SRVTALLY_REPORT_LABEL_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/options.h"

struct LabelTexts {
  std::string influxTags;    // ",KEY=VALUE" each, or empty
  std::string metricLabels;  // "{KEY=\"VALUE\",...}", or empty
  std::string csvHeader;     // ",KEY" each, or empty
  std::string csvColumns;    // ",VALUE" each, or empty
};

// Returns value as an influx tag value: ',', '=' and ' ' escaped with '\',
// nothing else.
std::string EscapeTagValue(std::string_view value);

// Returns value as an openmetrics label value, without its quotes: '\'
// becomes "\\" and '"' becomes "\"".
std::string EscapeLabelValue(std::string_view value);

// Returns value as a csv field: as it is, or quoted as RFC 4180 has it
// (quotes around, each '"' doubled) when it holds ',' or '"'.
std::string QuoteCsvField(std::string_view value);

// Returns the texts of labels, in the order given; all empty for none.
LabelTexts MakeLabelTexts(const std::vector<Label>& labels);

#endif  // SRVTALLY_REPORT_LABEL_TEXT_H_
