/* An object a stand-in framework hands across its C boundary, as the
   platform's object runtime would hand out an object: the name of its
   class, its storage (read only by code that knows that class: an
   "NSNotificationCenter" stores a `std::shared_ptr<Foundation::NotificationCenter>`),
   and its key-value reads of numbers. Plain C, so a stand-in framework
   links nothing of the system. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TolvaneRuntimeObject {
  const char* className;
  void* storage;
  /* `valueForKey:` of a number: stores it in `value` and returns 1, or
     returns 0 when the key holds no number (or is unknown). Null for an
     object without such keys. */
  int32_t (*numberForKey)(const struct TolvaneRuntimeObject* object, const char* key, int64_t* value);
};

#ifdef __cplusplus
}
#endif
