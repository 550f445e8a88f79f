// Test support: sets the TZ environment variable for the life of a value
// and puts back what was there before.
#ifndef SRVTALLY_TESTS_SUPPORT_SCOPED_TZ_H_
#define SRVTALLY_TESTS_SUPPORT_SCOPED_TZ_H_

#include <cstdlib>
#include <ctime>
#include <string>

// Sets TZ for the life of the value and puts back what was there before.
struct ScopedTz {
  explicit ScopedTz(const char* value) {
    const char* old = std::getenv("TZ");
    hadOld = old != nullptr;
    if (hadOld) oldValue = old;
    Set(value);
  }
  ~ScopedTz() { Set(hadOld ? oldValue.c_str() : nullptr); }
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

  static void Set(const char* value) {
    if (value == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", value, 1);
    }
    tzset();
  }

  bool hadOld = false;
  std::string oldValue;
};

#endif  // SRVTALLY_TESTS_SUPPORT_SCOPED_TZ_H_
