// Test support: sets an environment variable of the local time (TZ, TZDIR)
// for the life of a value and puts back what was there before.
#ifndef SRVTALLY_TESTS_SUPPORT_SCOPED_TZ_H_
#define SRVTALLY_TESTS_SUPPORT_SCOPED_TZ_H_

#include <cstdlib>
#include <ctime>
#include <string>

// Sets name to value (nullptr: unset) for the life of the value, and puts
// back what was there before; the C library rereads its zone each time.
struct ScopedZoneVariable {
  ScopedZoneVariable(const char* variable, const char* value) : name(variable) {
    const char* old = std::getenv(variable);
    hadOld = old != nullptr;
    if (hadOld) oldValue = old;
    Set(value);
  }
  ~ScopedZoneVariable() { Set(hadOld ? oldValue.c_str() : nullptr); }
  ScopedZoneVariable(const ScopedZoneVariable&) = delete;
  ScopedZoneVariable& operator=(const ScopedZoneVariable&) = delete;

  void Set(const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
    tzset();
  }

  const char* name;
  bool hadOld = false;
  std::string oldValue;
};

// Sets TZ for the life of the value and puts back what was there before.
struct ScopedTz : ScopedZoneVariable {
  explicit ScopedTz(const char* value) : ScopedZoneVariable("TZ", value) {}
};

// Sets TZDIR, where the C library looks for zone names, likewise.
struct ScopedTzDir : ScopedZoneVariable {
  explicit ScopedTzDir(const char* value) : ScopedZoneVariable("TZDIR", value) {}
};

#endif  // SRVTALLY_TESTS_SUPPORT_SCOPED_TZ_H_
