// Console lines that several steps of the driver share.
#ifndef SRVTALLY_DRIVER_MESSAGES_H_
#define SRVTALLY_DRIVER_MESSAGES_H_

#include <string>

// Writes "SRVTALLY: name: reason" after a failure with errno error, and
// nothing after one without (error 0). No result.
void ReportReason(const std::string& name, int error);

#endif  // SRVTALLY_DRIVER_MESSAGES_H_
