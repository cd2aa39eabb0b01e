// Typed text: the `InputField` UI component (its committed text, a character limit in UTF-16 code
// units, a placeholder, focus on tap, the onValueChanged and onEndEdit events, and the IME's
// composition text shown after the committed text but not part of it, onSubmit for the return key) and `TextInput`, the
// keyboard of a World, through which a driver delivers what the player types to the focused field.
// The window feeds it from its text and IME events; headless tests type through it directly.
// Neither draws anything: the field writes what it shows into its Text components.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Components.h"
#include "engine/Event.h"
#include "engine/GameObject.h"

namespace bh {

class InputField;

class TextInput {
public:
    // Commits text at the caret (the end) of the focused field; the composition ends with it.
    void Type(std::string_view utf8);
    // The IME's text being composed: shown in the focused field, not part of its text.
    void SetComposition(std::string_view utf8);
    // Removes the last character of the focused field (nothing while the IME is composing).
    void Backspace();
    // The return key: the focused field ends its edit (onEndEdit) and loses the focus.
    void Submit();

    InputField* Focused() const { return focused; }
    // Whether a field waits for text: the window starts and stops its text input by this.
    bool WantsText() const { return focused != nullptr; }
    // Moves the focus; the field that had it ends its edit first.
    void Focus(InputField& field);
    // Ends the edit of the focused field, if any.
    void Blur();

private:
    friend class InputField;
    void Forget(const InputField& field);
    InputField* focused = nullptr;
};

class InputField : public Behaviour {
public:
    Text* textComponent = nullptr;  // shows the text and the composition
    Text* placeholder = nullptr;    // shown while there is neither
    int32_t characterLimit = 0;     // in UTF-16 code units; 0: no limit
    // A tap on another UI element always ends the edit; a tap that reaches no UI at all (the battle
    // field beside a window that leaves the battle playable) ends it only when this is off.
    bool keepFocusOnBareTaps = false;
    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    Event<const std::string&> onSubmit;  // the return key, before onEndEdit

    const std::string& GetText() const { return text; }
    // Replaces the text (cut to the limit); onValueChanged when it changed.
    void SetText(std::string_view value);
    const std::string& Composition() const { return composition; }
    bool IsFocused() const;
    void ActivateInputField();
    void DeactivateInputField();

    // The length of a UTF-8 text in UTF-16 code units (characters outside the basic plane count 2).
    static int32_t Utf16Length(std::string_view utf8);

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class TextInput;
    // Appends the valid, printable characters of `utf8` while they fit the limit.
    bool Append(std::string_view utf8);
    bool RemoveLast();
    void SetComposition(std::string_view utf8);
    void EndEdit();
    void Show();
    bool Contains(const GameObject* hit) const;

    std::string text;
    std::string composition;
};

}  // namespace bh
