// A ProRes writer that fails: the real writer until frame `failAt` (1 for the
// first frame), whose append is refused as a full disk would refuse it.
#pragma once

#include <memory>
#include <string>

#include "platform/media/ProResMovWriter.h"

namespace vdtest {

class FailingProResWriter final : public platform::media::ProResMovWriter {
  public:
    FailingProResWriter(std::unique_ptr<platform::media::ProResMovWriter> real, std::int64_t failAt)
        : real_(std::move(real)), failAt_(failAt) {}
    bool appendFrame(const platform::media::X422Frame& f, std::int64_t index) override {
        if (++frames_ >= failAt_) {
            error_ = "No space left on device";
            return false;
        }
        return real_->appendFrame(f, index);
    }
    bool appendAudio(const std::int16_t* s, std::size_t n) override { return real_->appendAudio(s, n); }
    std::int64_t framesAppended() const override { return real_->framesAppended(); }
    bool finish() override { return real_->finish(); }
    void cancel() override { real_->cancel(); }
    const std::string& lastError() const override { return error_.empty() ? real_->lastError() : error_; }

    // The movie output's writer factory for writers that fail at `failAt`.
    static auto factory(std::int64_t failAt) {
        return [failAt](const std::filesystem::path& p, const platform::media::ProResMovSettings& s,
                        std::string* error) -> std::unique_ptr<platform::media::ProResMovWriter> {
            auto real = platform::media::ProResMovWriter::create(p, s, error);
            if (!real) return nullptr;
            return std::make_unique<FailingProResWriter>(std::move(real), failAt);
        };
    }

  private:
    std::unique_ptr<platform::media::ProResMovWriter> real_;
    std::int64_t failAt_;
    std::int64_t frames_ = 0;
    std::string error_;
};

}  // namespace vdtest
