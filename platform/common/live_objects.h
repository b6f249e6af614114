// Live-object accounting: each platform object holds one LiveObject member of its kind.
#pragma once

#include <standin.h>

namespace standin {

void CountCreated(ObjectKind kind);
void CountDestroyed(ObjectKind kind);

template <ObjectKind Kind>
class LiveObject {
 public:
  LiveObject() { CountCreated(Kind); }
  ~LiveObject() { CountDestroyed(Kind); }
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;
};

}  // namespace standin
