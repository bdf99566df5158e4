/*
 * Holds a line of UTF-8 text that is edited at its end, and draws it with border, placeholder and
 * caret. Editing starts in becomeFirstResponder and stops in editingEnded, with editing_ as the
 * state between them; the delegate can refuse either step when it is asked. Key presses arrive in
 * pressesBegan and are passed to insertText or deleteBackward, which change the text and send
 * EditingChanged. The setters called from code redraw without an event.
 */
#include "platform/ui/TextField.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextDrawing.h"
#include "platform/ui/Window.h"

namespace platform::ui {

TextField::TextField(Rect frame) : Control(frame) {}

void TextField::setText(std::string t) {
    text_ = std::move(t);
    setNeedsDisplay();
}
void TextField::setPlaceholder(std::string p) {
    placeholder_ = std::move(p);
    setNeedsDisplay();
}
void TextField::setFont(Font f) {
    font_ = std::move(f);
    setNeedsDisplay();
}
void TextField::setTextColor(const Color& c) {
    textColor_ = c;
    setNeedsDisplay();
}
void TextField::setTextAlignment(TextAlignment a) {
    align_ = a;
    setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle s) {
    borderStyle_ = s;
    setNeedsDisplay();
}

// The delegate is asked before the focus moves. editing_ is set before the callbacks run, so a
// handler that calls this again gets true at once instead of a second round of events.
bool TextField::becomeFirstResponder() {
    if (editing_) return true;
    if (!window() || !isEnabled()) return false;
    if (delegate_ && !delegate_->textFieldShouldBeginEditing(*this)) return false;
    if (!View::becomeFirstResponder()) return false;
    editing_ = true;
    setNeedsDisplay();
    if (delegate_) delegate_->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(EditingDidBegin);
    return true;
}

// Leaves editing_ alone, as editingEnded clears it. False means the delegate refused; a field that
// is not being edited returns true.
bool TextField::resignFirstResponder() {
    if (!editing_) return true;
    if (delegate_ && !delegate_->textFieldShouldEndEditing(*this)) return false;
    View::resignFirstResponder();  // the window calls editingEnded()
    return true;
}

void TextField::editingEnded() {
    if (!editing_) return;
    // Cleared before the callbacks, so that a nested call returns early and the end is reported
    // once.
    editing_ = false;
    setNeedsDisplay();
    // Holds the field alive if the delegate drops the last other reference to it; the event below
    // still uses this object.
    auto keep = weak_from_this().lock();
    if (delegate_) delegate_->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(EditingDidEnd);
}

void TextField::insertText(const std::string& s) {
    bool digitsOnly = keyboardType == KeyboardType::NumberPad || keyboardType == KeyboardType::PhonePad;
    std::string add;
    for (char ch : s) {
        if (digitsOnly && !(ch >= '0' && ch <= '9')) continue;
        // The cast keeps UTF-8 text: where char is signed, bytes from 0x80 up are negative and
        // would be dropped as control characters.
        if (static_cast<unsigned char>(ch) < 0x20) continue;
        add += ch;
    }
    // Input that is filtered away entirely sends no event. On a number pad "1-2" adds "12", and
    // "-" alone does nothing.
    if (add.empty()) return;
    text_ += add;
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

void TextField::deleteBackward() {
    if (text_.empty()) return;
    // Remove one UTF-8 character.
    size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    text_.erase(i);
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

void TextField::clearText() {
    if (delegate_ && !delegate_->textFieldShouldClear(*this)) return;
    text_.clear();
    setNeedsDisplay();
    sendActionsForControlEvents(EditingChanged);
}

// While editing, each key counts as handled, even one that changes nothing; otherwise Control gets
// it.
bool TextField::pressesBegan(const KeyPress& k) {
    if (!editing_) return Control::pressesBegan(k);
    if (k.keyCode == keys::kReturn) {
        auto keep = weak_from_this().lock();
        bool ret = !delegate_ || delegate_->textFieldShouldReturn(*this);
        // The delegate's answer decides only on this event. Return by itself does not end editing
        // here.
        if (ret) sendActionsForControlEvents(EditingDidEndOnExit);
        return true;
    }
    if (k.keyCode == keys::kEscape) {
        resignFirstResponder();
        return true;
    }
    // Must come before the general case: insertText drops "\b" as a control character, so nothing
    // would be deleted.
    if (k.characters == "\b" || k.keyCode == 2042) {
        deleteBackward();
        return true;
    }
    if (!k.characters.empty()) {
        insertText(k.characters);
        return true;
    }
    return true;
}

void TextField::endTracking(Point, bool inside) {
    if (inside) becomeFirstResponder();
}

std::string TextField::shownText() const {
    if (!secureTextEntry) return text_;
    std::string out;
    for (unsigned char ch : text_)
        if ((ch & 0xC0) != 0x80) out += "\u2022";  // one bullet a character, not a byte
    return out;
}

void TextField::draw(Canvas& c, const Rect& r) {
    if (borderStyle_ == TextBorderStyle::RoundedRect) {
        // White is just the default, used while the background is clear; a colour that was set
        // stays visible.
        if (backgroundColor().isClear()) c.fillRoundedRect(r, 5, Color::white());
        // An inset of half the line width keeps the stroke inside r.
        c.strokeRoundedRect(r.insetBy(0.25, 0.25), 5, Color::rgb255(0, 0, 0, 0.2), 0.5);
    } else if (borderStyle_ == TextBorderStyle::Line || borderStyle_ == TextBorderStyle::Bezel) {
        c.strokeRoundedRect(r.insetBy(0.5, 0.5), 0, Color::darkGray(), 1);
    }
    Rect box = r.insetBy(7, 0);
    TextAlignment a = align_ == TextAlignment::Natural ? TextAlignment::Left : align_;
    if (text_.empty()) {
        drawWidgetText(c, placeholder_, box,
                       {.font = font_, .color = Color::rgb255(60, 60, 67, 0.3), .alignment = a});
    } else {
        drawWidgetText(c, shownText(), box, {.font = font_, .color = textColor_, .alignment = a});
    }
    if (editing_) {
        // Measures the shown text, so the caret follows the bullets of a secure field. The
        // placeholder doesn't count, and the cap at the box's width stops the caret from running
        // off with long text.
        double w = text_.empty() ? 0 : std::min(box.width(), measureText(shownText(), font_).width);
        double x = a == TextAlignment::Center ? box.midX() + w / 2
                                              : (a == TextAlignment::Right ? box.maxX() : box.minX() + w);
        double h = lineHeight(font_);
        c.fillRect(Rect(x + 1, r.midY() - h / 2, 2, h), tintColor());
    }
}

// Builds a bar 44 high with a button at each end. The callbacks are copied into the handlers and
// may be empty. A width of 0 or less becomes 320.
ViewPtr makeCancelDoneAccessory(std::function<void()> cancel, std::function<void()> done, double width) {
    auto bar = std::make_shared<View>(Rect(0, 0, width > 0 ? width : 320, 44));
    bar->setBackgroundColor(Color::rgb255(209, 211, 217));
    bar->setAccessibilityIdentifier("inputAccessory");
    auto c = Button::buttonWithType(ButtonType::System);
    c->setTitle("Cancel");
    c->titleLabel()->setFont(Font::systemFont(17));
    c->setFrame(Rect(8, 0, 80, 44));
    c->addTarget(
        bar.get(), "cancel",
        [cancel](Control&) {
            if (cancel) cancel();
        },
        TouchUpInside);
    auto d = Button::buttonWithType(ButtonType::System);
    d->setTitle("Done");
    d->titleLabel()->setFont(Font::boldSystemFont(17));
    // Leaves 8 points at the right, matching Cancel at the left: in a 320 bar Done covers 232 to
    // 312.
    d->setFrame(Rect(bar->bounds().width() - 88, 0, 80, 44));
    d->addTarget(
        bar.get(), "done",
        [done](Control&) {
            if (done) done();
        },
        TouchUpInside);
    bar->addSubview(c);
    bar->addSubview(d);
    return bar;
}

}  // namespace platform::ui
