// Whether a file is a compiled zone file (TZif) that the C library reads: the
// checks its reader makes, so that a TZ naming a file it would refuse is
// said to be not understood instead of quietly giving UTC.
#ifndef SRVTALLY_REPORT_ZONE_FILE_H_
#define SRVTALLY_REPORT_ZONE_FILE_H_

// Returns true when path names a regular file that the C library reads as
// a zone file: a "TZif" header whose counts fit one another, a second
// header and a line-end footer from version 2 on, a type for every change
// and only types whose flags and name fit, all within the file; and at
// least one type, without which the library would use offsets it never
// read. False otherwise, and for a fifo or device, which is not waited on.
bool IsReadableZoneFile(const char* path);

#endif  // SRVTALLY_REPORT_ZONE_FILE_H_
