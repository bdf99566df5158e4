// SegmentedControl: a row of segments (titles or images), one selected or
// momentary, sized to its segments until a frame is set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/Image.h"

namespace platform::ui {

class SegmentedControl : public Control {
  public:
    static constexpr int kNoSegment = -1;
    struct Item {
        std::string title;
        Image image;  // a symbol or picture instead of the title
    };
    explicit SegmentedControl(Rect frame = {});
    // initWithItems: the control sizes itself to its segments until a frame
    // is set.
    explicit SegmentedControl(const std::vector<std::string>& titles);
    explicit SegmentedControl(const std::vector<Item>& items);

    int numberOfSegments() const { return int(items_.size()); }
    void insertSegment(const std::string& title, int index);
    void insertSegment(Image image, int index);
    void removeSegment(int index);
    void removeAllSegments();
    void setTitle(const std::string& t, int index);
    std::string titleForSegment(int index) const;
    void setImage(Image img, int index);
    Image imageForSegment(int index) const;
    void setEnabled(bool e, int index);
    bool isEnabledForSegment(int index) const;
    using Control::setEnabled;
    void setWidth(double w, int index);  // 0 = automatic
    double widthForSegment(int index) const;

    // The selection; -1 for none. Setting it from code sends no event.
    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int i);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool m) { momentary_ = m; }
    Color selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(const Color& c);
    void setTitleTextAttributes(const TextAttributes& a, unsigned state = StateNormal);
    TextAttributes titleTextAttributes(unsigned state) const;
    // The rectangle of segment `i` in the control's coordinates.
    Rect segmentRect(int i) const;
    int segmentAt(Point p) const;

    void setFrame(const Rect& f) override;
    void layoutSubviews() override;
    void draw(Canvas& c, const Rect& r) override;
    Size sizeThatFits(Size s) const override;
    std::string accessibilityText() const override;

  protected:
    bool beginTracking(Point p) override;
    void endTracking(Point p, bool inside) override;

  private:
    struct Segment {
        Item item;
        bool enabled = true;
        double width = 0;
    };
    void rebuildSubviews();
    void autoSize();
    std::vector<Segment> items_;
    std::vector<ViewPtr> segmentViews_;
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;
    bool momentary_ = false;
    bool frameSet_ = false;
    Color selectedTint_ = Color::white();
    std::map<unsigned, TextAttributes> attrs_;
};

}  // namespace platform::ui
