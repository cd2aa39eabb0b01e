#include "engine/TextInput.h"

#include <utf8proc.h>

#include "engine/World.h"

namespace bh {
namespace {

// Calls `fn(codePoint, bytes)` for each valid character of `utf8`; invalid bytes are skipped.
template <typename Fn>
void ForEachCodePoint(std::string_view utf8, Fn&& fn) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(utf8.size());
    while (left > 0) {
        utf8proc_int32_t cp = -1;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes, left, &cp);
        if (n <= 0 || cp < 0) {  // not UTF-8 here: skip one byte
            ++bytes;
            --left;
            continue;
        }
        fn(cp, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)));
        bytes += n;
        left -= n;
    }
}

int32_t Utf16Units(utf8proc_int32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// A single-line field takes no control characters (new lines, tabs, escapes).
bool Printable(utf8proc_int32_t cp) {
    const utf8proc_category_t category = utf8proc_category(cp);
    return category != UTF8PROC_CATEGORY_CC && category != UTF8PROC_CATEGORY_CS;
}

}  // namespace

// --- keyboard ---

void TextInput::Type(std::string_view utf8) {
    if (!focused) return;
    InputField& field = *focused;
    field.SetComposition({});
    if (field.Append(utf8)) field.onValueChanged.Raise(field.text);
}

void TextInput::SetComposition(std::string_view utf8) {
    if (focused) focused->SetComposition(utf8);
}

void TextInput::Backspace() {
    if (!focused || !focused->composition.empty()) return;
    InputField& field = *focused;
    if (field.RemoveLast()) field.onValueChanged.Raise(field.text);
}

void TextInput::Submit() {
    if (!focused) return;
    InputField& field = *focused;
    field.SetComposition({});
    const std::string submitted = field.text;
    field.onSubmit.Raise(submitted);
    if (focused == &field) Blur();
}

void TextInput::Focus(InputField& field) {
    if (focused == &field) return;
    Blur();
    focused = &field;
    field.Show();
}

void TextInput::Blur() {
    if (!focused) return;
    InputField& field = *focused;
    focused = nullptr;
    field.EndEdit();
}

void TextInput::Forget(const InputField& field) {
    if (focused == &field) focused = nullptr;
}

// --- field ---

int32_t InputField::Utf16Length(std::string_view utf8) {
    int32_t units = 0;
    ForEachCodePoint(utf8, [&](utf8proc_int32_t cp, std::string_view) { units += Utf16Units(cp); });
    return units;
}

bool InputField::IsFocused() const { return owner && GetWorld().Keyboard().Focused() == this; }

void InputField::ActivateInputField() {
    if (IsActiveAndEnabled()) GetWorld().Keyboard().Focus(*this);
}

void InputField::DeactivateInputField() {
    if (IsFocused()) GetWorld().Keyboard().Blur();
}

void InputField::SetText(std::string_view value) {
    std::string old = std::move(text);
    text.clear();
    Append(value);
    if (text != old) onValueChanged.Raise(text);
    Show();
}

bool InputField::Append(std::string_view utf8) {
    int32_t units = Utf16Length(text);
    bool changed = false;
    bool full = false;
    ForEachCodePoint(utf8, [&](utf8proc_int32_t cp, std::string_view bytes) {
        if (full || !Printable(cp)) return;
        if (characterLimit > 0 && units + Utf16Units(cp) > characterLimit) {
            full = true;
            return;
        }
        text.append(bytes);
        units += Utf16Units(cp);
        changed = true;
    });
    Show();
    return changed;
}

bool InputField::RemoveLast() {
    if (text.empty()) return false;
    std::size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // continuation bytes
    text.erase(end);
    Show();
    return true;
}

void InputField::SetComposition(std::string_view utf8) {
    composition.clear();
    ForEachCodePoint(utf8, [&](utf8proc_int32_t cp, std::string_view bytes) {
        if (Printable(cp)) composition.append(bytes);
    });
    Show();
}

void InputField::EndEdit() {
    composition.clear();
    Show();
    onEndEdit.Raise(text);
}

void InputField::Show() {
    if (textComponent) textComponent->text = text + composition;
    if (placeholder) placeholder->Object().SetActive(text.empty() && composition.empty());
}

bool InputField::Contains(const GameObject* hit) const {
    for (const GameObject* o = hit; o; o = o->transform.Parent() ? &o->transform.Parent()->gameObject : nullptr)
        if (o == &Object()) return true;
    return false;
}

void InputField::Update() {
    World& world = GetWorld();
    const Input& input = world.TouchInput();
    for (int i = 0; i < input.TouchCount(); ++i) {
        const Touch& touch = input.GetTouch(i);
        if (touch.phase != TouchPhase::Began) continue;
        const GameObject* hit = world.RaycastUI(touch.position);
        if (Contains(hit))
            world.Keyboard().Focus(*this);
        else if (IsFocused() && (hit || !keepFocusOnBareTaps))
            world.Keyboard().Blur();
    }
}

// Touches no other object: while a subtree is torn down its children may be gone already.
void InputField::OnDisable() {
    if (IsFocused()) GetWorld().Keyboard().Forget(*this);
    composition.clear();
}

void InputField::OnEnable() { Show(); }

void InputField::OnDestroy() {
    if (owner) GetWorld().Keyboard().Forget(*this);
}

}  // namespace bh
