// The central controller's root view: opaque, in the palette's border grey.
#pragma once

#include "platform/ui/View.h"

namespace vd {

class ContainerView : public platform::ui::View {
  public:
    explicit ContainerView(platform::ui::Rect frame);
};

}  // namespace vd
