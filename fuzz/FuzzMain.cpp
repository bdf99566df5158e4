// The libFuzzer entry of one target, chosen by VD_FUZZ_TARGET at build time.
#include <cstring>

#include "Targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vdfuzz::TargetFunction run = [] {
        for (const auto& t : vdfuzz::kTargets)
            if (std::strcmp(t.name, VD_FUZZ_TARGET) == 0) return t.run;
        __builtin_trap();
    }();
    run(data, size);
    return 0;
}
