#include "fault_injection.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace standin {
namespace {

constexpr int kPointCount = static_cast<int>(FaultPoint::Count);
const char* const kPointNames[kPointCount] = {"CreateCommittedResource", "Map", "CreateGraphicsPipelineState",
                                              "Present"};

struct FaultPlan {
  std::atomic<long> failAt[kPointCount];
  std::atomic<long> calls[kPointCount];
};

// TESSAROK_FAULT=Name=N[,Name=N...]: the N-th call (from 1) of each named entry point fails.
void ReadPlan(FaultPlan& plan) {
  const char* text = std::getenv("TESSAROK_FAULT");
  std::string entries = text ? text : "";
  size_t start = 0;
  while (start < entries.size()) {
    size_t end = entries.find(',', start);
    if (end == std::string::npos) end = entries.size();
    std::string item = entries.substr(start, end - start);
    size_t equals = item.find('=');
    if (equals != std::string::npos) {
      std::string name = item.substr(0, equals);
      long n = std::strtol(item.c_str() + equals + 1, nullptr, 10);
      for (int i = 0; i < kPointCount; i++) {
        if (name == kPointNames[i] && n > 0) plan.failAt[i] = n;
      }
    }
    start = end + 1;
  }
}

FaultPlan& Plan() {
  static FaultPlan* plan = [] {
    FaultPlan* created = new FaultPlan();
    for (int i = 0; i < kPointCount; i++) {
      created->failAt[i] = 0;
      created->calls[i] = 0;
    }
    ReadPlan(*created);
    return created;
  }();
  return *plan;
}

}  // namespace

bool FaultDue(FaultPoint point) {
  FaultPlan& plan = Plan();
  int index = static_cast<int>(point);
  long call = ++plan.calls[index];
  long failAt = plan.failAt[index].load();
  return failAt > 0 && call == failAt;
}

void ArmFault(FaultPoint point, long nthCall) {
  FaultPlan& plan = Plan();
  int index = static_cast<int>(point);
  plan.calls[index] = 0;
  plan.failAt[index] = nthCall;
}

}  // namespace standin
