// The program's own allocation functions, which replace the C++ runtime's:
// memory that is not to be had takes the program's out-of-memory way, never
// an exception that the runtime might have no memory left to throw.
#ifndef SRVTALLY_COMMON_ALLOCATION_H_
#define SRVTALLY_COMMON_ALLOCATION_H_

// Writes "Out of memory\r\n", the one message on standard output, in its
// text-mode form; a failed write is not said. No result.
void ReportOutOfMemory();

#endif  // SRVTALLY_COMMON_ALLOCATION_H_
