// The program-wide error catalogue.
//
// One static, read-only row per error code of the program: the code, the
// name of the core error type that carries it, the remediation sentence that
// tells the caller what to change (absent in the rows whose exceptions carry
// none), and a category. The sentence is what `remediation_for` gives; the
// binding layer attaches it to every coded exception whose error value has no
// remediation of its own. Beside the rows stand the message forms each error
// value fills with its payload (catalog_messages.cpp) and the remediations
// that depend on the payload (catalog_variants.cpp): an error value holds
// its kind and payload, and every text it shows comes from here.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

namespace tessaryn::error_catalog {

enum Category : uint64_t {
  kInvalidInput = 0,           // the caller passed something the operation does not accept
  kMathematicalCondition = 1,  // singular, no solution, divergent, not proved
  kUnsupported = 2,            // not covered by the implemented methods
  kResourceLimit = 3,          // budgets, caps, sizes, files, back ends
  kInternal = 4,               // a result failed its own check and was withheld
};

struct ErrorCatalogEntry {
  std::string_view code;       // "E-<FAMILY>-<nnn>", unique in the table
  std::string_view type_name;  // the core error type that carries the code
  const char* remediation;     // UTF-8 text, or nullptr when the row has none
  uint64_t category;           // a Category
};

// All rows: the families in their fixed order, each family's codes ascending.
std::span<const ErrorCatalogEntry> entries() noexcept;

// The row of `code`, or nullptr when no row has it.
const ErrorCatalogEntry* find(std::string_view code) noexcept;

// The remediation of the row of `code`, which an exception raised with the
// code carries; nothing when no row has that code or the row has none.
std::optional<std::string_view> remediation_for(std::string_view code) noexcept;

// A remediation that replaces a row's remediation for one reading of an
// error's payload (which phrase its message holds, which operand failed).
// The text may hold `{}` fields that the error value fills from its
// payload, in order. Variants are listed in catalog_variants.cpp, each code's
// keys in the order its error value tries them.
struct RemediationVariant {
  std::string_view code;  // a code with a row
  std::string_view key;   // unique within the code
  std::string_view text;  // UTF-8
};

std::span<const RemediationVariant> variants() noexcept;

// The text of the variant `key` of `code`; nothing when there is none.
std::optional<std::string_view> raised_variant(std::string_view code, std::string_view key) noexcept;

// The message form of a code: the text an error value's message is made of,
// with `{}` fields for its payload ("{{" and "}}" stand for braces). A code has
// its main form (key "") and, where its error value says different things for
// different payloads, forms under keys of their own. Forms are listed in
// catalog_messages.cpp, family by family in the order of the rows.
struct MessageForm {
  std::string_view code;  // a code with a row
  std::string_view key;   // "" for the main form; unique within the code
  std::string_view form;  // UTF-8
};

std::span<const MessageForm> message_forms() noexcept;

// The form `key` of `code`; nothing when there is none.
std::optional<std::string_view> message_form(std::string_view code, std::string_view key = {}) noexcept;

// The number of `{}` fields of a form, or -1 when a brace stands alone or
// a field holds anything (forms take no format specifications).
int form_field_count(std::string_view form) noexcept;

// One field of a message: a text, or an integer written in decimal. Values of
// other kinds (floating-point numbers, expressions) are written by the caller.
class MessageField {
 public:
  MessageField(std::string_view text) noexcept : text_(text) {}   // NOLINT(implicit)
  MessageField(const std::string& text) noexcept : text_(text) {}  // NOLINT(implicit)
  MessageField(const char* text) noexcept : text_(text) {}         // NOLINT(implicit)
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  MessageField(I value) noexcept {  // NOLINT(implicit)
    number_ = true;
    length_ = static_cast<uint8_t>(std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_);
  }
  std::string_view text() const noexcept { return number_ ? std::string_view(digits_, length_) : text_; }

 private:
  std::string_view text_;
  char digits_[24] = {};
  uint8_t length_ = 0;
  bool number_ = false;
};

// The message of `code` from its form `key`, the fields filled in order. A
// missing form, or a number of fields that is not the form's, is a broken
// invariant of the error value that asks (an internal failure).
std::string format_message(std::string_view code, std::initializer_list<MessageField> fields = {});
std::string format_message_form(std::string_view code, std::string_view key,
                                std::initializer_list<MessageField> fields = {});

// The message of an error value made of a code and one detail text: the
// code's main form, filled with the detail when the form has a field; a
// form without a field shows the detail under the form "detail" when the
// detail is non-empty and the code has that form. A value without a code
// (a budget stop carried as a kind) shows the detail itself.
std::string detail_message(std::string_view code, std::string_view detail);
// The same with the code's form `key` in place of its main form (the
// "detail" form stands in for the main form only).
std::string detail_message(std::string_view code, std::string_view key, std::string_view detail);

// The codes of a family of errors, indexed by the value of its kind enum: a
// family specialises this with `static constexpr std::string_view codes[]`,
// each code one of the catalogue's rows (an empty code for a kind that has
// no row of its own, such as a budget stop).
template <class Kind>
struct KindCodes;

template <class Kind>
constexpr std::string_view code_of(Kind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  constexpr std::size_t n = std::size(KindCodes<Kind>::codes);
  return i < n ? KindCodes<Kind>::codes[i] : std::string_view{};
}

// The message form keys of a family of errors, indexed by the value of its
// kind enum, for a family whose kinds show a form other than their code's
// main form (two kinds that share a code and say different things, or a
// code whose main form another family shows): the family specialises this
// with `static constexpr std::string_view keys[]`, "" for the main form. A
// family without the specialisation shows the main forms.
template <class Kind>
struct KindForms;

template <class Kind>
constexpr std::string_view form_key_of(Kind kind) noexcept {
  if constexpr (requires { KindForms<Kind>::keys; }) {
    const auto i = static_cast<std::size_t>(kind);
    constexpr std::size_t n = std::size(KindForms<Kind>::keys);
    return i < n ? KindForms<Kind>::keys[i] : std::string_view{};
  } else {
    return {};
  }
}

// An error value that is a kind and a detail text: its code is the family
// table's (KindCodes), its message the code's form (KindForms, the main form
// by default) filled with the detail (detail_message), its remediation the
// catalogue's raised text for the code.
template <class K>
class CodedError {
 public:
  using Kind = K;
  explicit CodedError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind() const noexcept { return kind_; }
  const std::string& detail() const noexcept { return detail_; }
  std::string_view code() const noexcept { return code_of(kind_); }
  std::string message() const { return detail_message(code(), form_key_of(kind_), detail_); }
  std::optional<std::string_view> remediation() const noexcept { return remediation_for(code()); }

  friend bool operator==(const CodedError&, const CodedError&) = default;

 private:
  Kind kind_;
  std::string detail_;
};

// A payload with no fields: its kind's form as it stands; `Tag` tells apart
// the kinds of a family that carry nothing.
template <class Tag>
struct NoFields {
  bool operator==(const NoFields&) const = default;
};

// A payload that is one text filling its kind's form; `Tag` tells apart the
// kinds of a family that each carry a text alone.
template <class Tag>
struct TextField {
  std::string text;
  auto fields() const { return std::tie(text); }
  bool operator==(const TextField&) const = default;
};

// An error value passed on unchanged inside another family's value (a
// permutation-group refusal inside a matrix-group one, a budget stop): it
// has its own code and message.
template <class E>
concept CarriedError = requires(const E& e) {
  { e.code() } -> std::same_as<std::string_view>;
  { e.message() } -> std::convertible_to<std::string>;
};

// A CodedError family that also answers a stop of its computation (a budget
// refusal) as a value: the last kind of the family's enum is the stop, with
// an empty entry in KindCodes, and a value of that kind carries the stop,
// whose own code, message and remediation it shows. `carried_stop()` is the
// stop, nullptr for every other kind.
template <class K, CarriedError Stop>
class StopCodedError : public CodedError<K> {
 public:
  using typename CodedError<K>::Kind;
  using CodedError<K>::CodedError;
  static constexpr Kind kStopKind = static_cast<Kind>(std::size(KindCodes<K>::codes) - 1);
  explicit StopCodedError(Stop stop) : CodedError<K>(kStopKind), stop_(std::move(stop)) {}

  std::string_view code() const noexcept { return stop_ ? stop_->code() : CodedError<K>::code(); }
  std::string message() const { return stop_ ? std::string(stop_->message()) : CodedError<K>::message(); }
  std::optional<std::string_view> remediation() const noexcept { return remediation_for(code()); }
  const Stop* carried_stop() const noexcept { return stop_ ? &*stop_ : nullptr; }

  friend bool operator==(const StopCodedError&, const StopCodedError&) = default;

 private:
  std::optional<Stop> stop_;
};

// A payload that writes its remediation from its own values (a variant of
// its code whose text has fields): `remediation_text(code)`, nothing where
// the code's catalogue remediation stands.
template <class A>
concept WritesRemediation = requires(const A& a, std::string_view code) {
  { a.remediation_text(code) } -> std::same_as<std::optional<std::string>>;
};

template <class Payload>
inline constexpr bool kWritesRemediation = false;
template <class... A>
inline constexpr bool kWritesRemediation<std::variant<A...>> = (WritesRemediation<A> || ...);

// An error value that is one of a family's typed payloads. `Fields` declares
// the family's `Kind` enum and `Payload`, a std::variant whose alternatives
// stand in the order of the kinds (alternative i is kind i), and the value
// derives from `Fields`, so the payload structs are named through the
// family's type (GroupError::DegreeMismatch). Each alternative gives its
// message in one of three ways:
//   - a carried error (CarriedError): its own code, message and, when it has
//     one, category;
//   - `fields()`, a tuple of MessageField values: the kind's form
//     (KindCodes, KindForms; a payload whose sentence depends on its value
//     names the form in `form_key()`) filled with them (no `fields()`: the
//     form as it stands);
//   - `message(std::string_view code)`: the text, for a payload that chooses
//     among several forms of its code.
template <class Fields>
class FieldedError : public Fields {
 public:
  using Kind = typename Fields::Kind;
  using Payload = typename Fields::Payload;

  template <class A>
    requires(std::is_constructible_v<Payload, A&&> && !std::is_base_of_v<FieldedError, std::remove_cvref_t<A>>)
  FieldedError(A&& payload) : payload_(std::forward<A>(payload)) {}  // NOLINT(implicit)

  Kind kind() const noexcept {
    static_assert(std::size(KindCodes<Kind>::codes) == std::variant_size_v<Payload>, "a code per alternative");
    return static_cast<Kind>(payload_.index());
  }
  std::string_view code() const noexcept {
    return std::visit(
        [&]<class A>(const A& a) -> std::string_view {
          if constexpr (CarriedError<A>) {
            return a.code();
          } else {
            return code_of(kind());
          }
        },
        payload_);
  }
  // The category of the code's catalogue row (a carried error's own, when
  // it tells one).
  int category() const noexcept {
    return std::visit(
        [&]<class A>(const A& a) -> int {
          if constexpr (CarriedError<A> && requires { a.category(); }) {
            return static_cast<int>(a.category());
          } else {
            return static_cast<int>(find(code())->category);
          }
        },
        payload_);
  }
  std::string message() const {
    return std::visit(
        [&]<class A>(const A& a) -> std::string {
          if constexpr (CarriedError<A>) {
            return std::string(a.message());
          } else if constexpr (requires { a.message(std::string_view{}); }) {
            return a.message(code());
          } else {
            std::string_view key = form_key_of(kind());
            if constexpr (requires { a.form_key(); }) key = a.form_key();
            if constexpr (requires { a.fields(); }) {
              return std::apply(
                  [&](const auto&... f) { return format_message_form(code(), key, {MessageField(f)...}); }, a.fields());
            } else {
              return format_message_form(code(), key);
            }
          }
        },
        payload_);
  }
  // The catalogue's raised text for the code; for a payload that names a
  // remediation variant of its code (`remediation_key`, non-empty), that
  // variant; for a payload that writes its own (WritesRemediation), its
  // text. A family with such a payload owns the text it answers.
  using Remediation = std::conditional_t<kWritesRemediation<Payload>, std::optional<std::string>,
                                         std::optional<std::string_view>>;
  Remediation remediation() const noexcept(!kWritesRemediation<Payload>) {
    return std::visit(
        [&]<class A>(const A& a) -> Remediation {
          if constexpr (WritesRemediation<A>) {
            if (auto text = a.remediation_text(code())) return text;
          }
          std::optional<std::string_view> text = remediation_for(code());
          if constexpr (requires { std::string_view(a.remediation_key); }) {
            if (!std::string_view(a.remediation_key).empty())
              if (auto variant = raised_variant(code(), a.remediation_key)) text = variant;
          }
          if (!text) return std::nullopt;
          return Remediation(std::in_place, *text);
        },
        payload_);
  }

  // The payload of kind A, or nullptr when the value is of another kind.
  template <class A>
  const A* get_if() const noexcept {
    return std::get_if<A>(&payload_);
  }
  const Payload& payload() const noexcept { return payload_; }

  friend bool operator==(const FieldedError& x, const FieldedError& y) { return x.payload_ == y.payload_; }

 private:
  Payload payload_;
};

}  // namespace tessaryn::error_catalog
