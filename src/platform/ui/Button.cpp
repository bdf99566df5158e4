/*
 * Implements a button whose title, title colour, image and background are stored per combination
 * of state flags. Setters and state changes go through refreshContent(), which picks the values
 * for the current state, puts them into one Label and one ImageView and asks for layout and
 * drawing. layoutSubviews() then centres image and title as a group, while draw() looks up the
 * background itself. A System button shows a highlight by fading its content, a Custom one by a
 * dark overlay.
 */
#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/ui/Canvas.h"

namespace platform::ui {

Button::Button(Rect frame, ButtonType type) : Control(frame), type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(type == ButtonType::System ? Font::systemFont(15) : Font::systemFont(15));
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // Needs both subviews to exist, as it writes to them without checking.
    refreshContent();
}

void Button::setTitle(const std::string& t, unsigned st) {
    titles_[st] = t;
    refreshContent();
}
std::string Button::titleForState(unsigned st) const {
    // Tries the exact state, then the state without the highlight, then the selected flag alone,
    // then 0. Highlighted plus selected thus finds a selected title before the normal one. A
    // stored empty title counts as found and ends the search.
    for (unsigned s : {st, st & ~StateHighlighted, st & StateSelected, 0u}) {
        auto it = titles_.find(s);
        if (it != titles_.end()) return it->second;
    }
    return {};
}
void Button::setTitleColor(const Color& c, unsigned st) {
    titleColors_[st] = c;
    refreshContent();
}
Color Button::titleColorForState(unsigned st) const {
    for (unsigned s : {st, st & ~StateHighlighted, st & StateSelected, 0u}) {
        auto it = titleColors_.find(s);
        if (it != titleColors_.end()) return it->second;
    }
    // With no colour stored, a System button follows the tint, or turns gray when disabled; other
    // types use white.
    if (type_ == ButtonType::System) {
        if (st & StateDisabled) return Color::systemGray();
        return tintColor();
    }
    return Color::white();
}
void Button::setImage(Image img, unsigned st) {
    images_[st] = std::move(img);
    refreshContent();
}
Image Button::imageForState(unsigned st) const {
    for (unsigned s : {st, st & ~StateHighlighted, st & StateSelected, 0u}) {
        auto it = images_.find(s);
        if (it != images_.end()) return it->second;
    }
    return {};
}
void Button::setBackgroundImage(Image img, unsigned st) {
    backgrounds_[st] = std::move(img);
    // The background takes no part in layout and is looked up in draw(), so a redraw is enough.
    setNeedsDisplay();
}
void Button::setAttributedTitle(const AttributedString& s, unsigned st) {
    titles_[st] = s.text;
    if (s.color) titleColors_[st] = *s.color;
    // There is one label for all states, so the font applies to each of them, whereas text and
    // colour are stored for st.
    if (s.font) titleLabel_->setFont(*s.font);
    refreshContent();
}

void Button::refreshContent() {
    unsigned st = state();
    titleLabel_->setText(titleForState(st));
    Color tc = titleColorForState(st);
    // Scales the colour's own alpha, so an already translucent title fades further: 0.6 becomes
    // 0.15.
    if (type_ == ButtonType::System && (st & StateHighlighted)) tc = tc.withAlpha(tc.a * 0.25);
    titleLabel_->setTextColor(tc);
    Image img = imageForState(st);
    imageView_->setImage(img);
    imageView_->setAlpha(type_ == ButtonType::System && (st & StateHighlighted) ? 0.25 : 1.0);
    if (type_ == ButtonType::Custom && !img.isNull() && img.isTemplate())
        imageView_->setTintColor(std::nullopt);
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::setHighlighted(bool h) {
    // The base class must change the state first, because refreshContent() reads it through
    // state().
    Control::setHighlighted(h);
    refreshContent();
}
void Button::setEnabled(bool e) {
    Control::setEnabled(e);
    refreshContent();
}
void Button::setSelected(bool s) {
    Control::setSelected(s);
    refreshContent();
}

void Button::layoutSubviews() {
    Rect b = bounds().inset(contentEdgeInsets);
    bool hasTitle = !titleLabel_->text().empty();
    Image img = imageView_->image();
    bool hasImage = !img.isNull();
    Size ts = hasTitle ? titleLabel_->sizeThatFits(Size(b.width(), 0)) : Size();
    ts.width = std::min(ts.width, b.width());
    // A label that may wrap is measured again within the content width, since its height depends
    // on the line breaks.
    if (titleLabel_->numberOfLines() != 1)
        ts = measureText(titleLabel_->text(), titleLabel_->font(), b.width(), titleLabel_->numberOfLines());
    Size is;
    if (hasImage) {
        is = img.size();
        double avail = std::max(0.0, b.width() - ts.width);
        // Only shrinks, to the height and to the width the title leaves. A 40 x 40 image beside a
        // 70 point title in 100 x 30 gets 30 points of width, so k is 0.75 and it becomes 30 x 30.
        // The lower bound of 1.0 prevents division by zero.
        double k = std::min({1.0, b.height() / std::max(1.0, is.height), avail / std::max(1.0, is.width)});
        if (img.isTemplate())
            k = std::min(b.height() * 0.5, b.width() * 0.5) / std::max(1.0, std::max(is.width, is.height));
        is = Size(is.width * k, is.height * k);
    }
    double total = ts.width + is.width;
    // Image and title are centred as one block, with the image on the left and no gap between
    // them.
    double x = b.midX() - total / 2;
    imageView_->setHidden(!hasImage);
    titleLabel_->setHidden(!hasTitle);
    if (hasImage) imageView_->setFrame(Rect(x, b.midY() - is.height / 2, is.width, is.height));
    if (hasTitle) titleLabel_->setFrame(Rect(x + is.width, b.midY() - ts.height / 2, ts.width, ts.height));
}

void Button::draw(Canvas& c, const Rect& r) {
    unsigned st = state();
    Image bg;
    // Only the exact state and 0 are tried here, a shorter search than for titles and images.
    for (unsigned s : {st, 0u}) {
        auto it = backgrounds_.find(s);
        if (it != backgrounds_.end()) {
            bg = it->second;
            break;
        }
    }
    if (!bg.isNull()) c.drawImage(bg, r);
    if (type_ == ButtonType::Custom && (st & StateHighlighted))
        c.fillRoundedRect(r, cornerRadius(), Color(0, 0, 0, 0.15f));
}

// Ignores the proposed size and measures the content now shown. The height is at least 30 before
// insets: a 50 x 18 title with a 20 x 20 image and no insets gives 70 x 30.
Size Button::sizeThatFits(Size) const {
    Size ts = measureText(titleLabel_->text(), titleLabel_->font());
    Size is = imageView_->image().size();
    return Size(ts.width + is.width + contentEdgeInsets.left + contentEdgeInsets.right +
                    (type_ == ButtonType::System ? 0 : 0),
                std::max({ts.height, is.height, 30.0}) + contentEdgeInsets.top + contentEdgeInsets.bottom);
}

// Uses the content stored for the normal state, so the text stays the same while the button is
// pressed or selected.
std::string Button::accessibilityText() const {
    if (!accessibilityIdentifier().empty()) return accessibilityIdentifier();
    std::string t = titleForState(StateNormal);
    if (t.empty()) return imageForState(StateNormal).symbolName();
    return t;
}

}  // namespace platform::ui
