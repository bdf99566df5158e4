#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Targets.h"
#include "platform/foundation/Files.h"

namespace fs = std::filesystem;

// Every input of a target's corpus (the seeds and every input that ever
// crashed it) goes through the target's parsers; the sanitizer build checks
// that none of them goes wrong.
class CorpusReplay : public ::testing::TestWithParam<vdfuzz::Target> {};

TEST_P(CorpusReplay, EveryInputIsParsedWithoutHarm) {
    const fs::path dir = fs::path(VD_FUZZ_CORPUS_DIR) / GetParam().name;
    int n = 0;
    for (const auto& name : platform::files::listDirectory(dir)) {
        auto bytes = platform::files::readAll(dir / name, 1u << 20);
        ASSERT_TRUE(bytes) << name;
        SCOPED_TRACE(name);
        GetParam().run(bytes->data(), bytes->size());
        ++n;
    }
    EXPECT_GT(n, 0) << "no corpus in " << dir;
}

INSTANTIATE_TEST_SUITE_P(Targets, CorpusReplay, ::testing::ValuesIn(vdfuzz::kTargets),
                         [](const auto& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (*c != '_') n.push_back(*c);
                             return n;
                         });
