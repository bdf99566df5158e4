// The presentation-time difference of consecutive photos, read from their
// UserCommentRecord fields (field 12 the seconds, 13 the nanoseconds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vd::diag {

// The integer value of the text's leading digits after spaces (0 without any;
// digits past what a count holds are not read).
std::int64_t getMantissaInUnsignedInt(const std::string& text);

class PresentationTimeDelta {
  public:
    // The difference to the previous call in milliseconds; 0 at the first.
    float calcDeltaPresTime(const std::vector<std::string>& fields);
    float deltaPresTime() const { return delta_; }

  private:
    bool havePrevious_ = false;
    double previous_ = 0;
    float delta_ = 0;
};

}  // namespace vd::diag
