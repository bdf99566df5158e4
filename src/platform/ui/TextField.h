// TextField: a one-line editable text with a placeholder and a delegate, and the
// number pad's Cancel/Done bar.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"

namespace platform::ui {

class TextField;

// UITextFieldDelegate; not owned.
class TextFieldDelegate {
  public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };
enum class TextFieldViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class KeyboardType {
    Default,
    ASCIICapable,
    NumbersAndPunctuation,
    URL,
    NumberPad,
    PhonePad,
    DecimalPad,
    EmailAddress
};
enum class ReturnKeyType { Default, Go, Next, Done, Search, Send };
enum class ContentVerticalAlignment { Center, Top, Bottom, Fill };

class TextField : public Control {
  public:
    explicit TextField(Rect frame = {});
    const std::string& text() const { return text_; }
    void setText(std::string t);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    const Font& font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return align_; }
    void setTextAlignment(TextAlignment a);
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    bool autocapitalization = true;
    bool autocorrection = true;
    // Shows a bullet for each character instead of the text (a password).
    bool secureTextEntry = false;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;
    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* d) { delegate_ = d; }
    // Shown along the bottom of the window while the field is being edited
    // (the number pad's bar of "Cancel" and "Done", see makeCancelDoneAccessory).
    const ViewPtr& inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
    bool isEditing() const { return editing_; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Typing (hardware keys while first responder): characters go in (only
    // digits for the number and phone pads); Backspace deletes; Return asks
    // textFieldShouldReturn.
    bool pressesBegan(const KeyPress& press) override;
    void insertText(const std::string& s);
    void deleteBackward();
    // The clear button's action (asks textFieldShouldClear).
    void clearText();
    void draw(Canvas& c, const Rect& r) override;
    std::string accessibilityText() const override { return text_.empty() ? placeholder_ : shownText(); }

  protected:
    void endTracking(Point p, bool inside) override;

  private:
    friend class Window;
    void editingEnded();
    std::string shownText() const;
    std::string text_, placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::black();
    TextAlignment align_ = TextAlignment::Natural;
    TextBorderStyle borderStyle_ = TextBorderStyle::None;
    TextFieldDelegate* delegate_ = nullptr;
    ViewPtr accessory_;
    bool editing_ = false;
};

// A 44-point bar with a "Cancel" button on the left and a "Done" button on
// the right (the number pad's input accessory).
ViewPtr makeCancelDoneAccessory(std::function<void()> cancel, std::function<void()> done, double width = 0);

}  // namespace platform::ui
