#pragma once
#include "core/Long32.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Raw type names, composed at compile time.
//
// A reflected type is known in files by the hash of its name, and the names
// are spelled as the Windows compiler spells type names: "class " or
// "struct " before every class, "std::" on library templates, template
// arguments joined by "," with no space, a space between two closing
// brackets, "char const *" for pointers. The reflection layer normalises
// these raw names (drops "class ", "struct ", "std::" and spaces) before it
// hashes them, so a raw name must follow those rules exactly for the hash to
// match the files. g++'s own type names differ, so every reflected type
// spells its raw name here, and templates compose theirs from their
// arguments' names.
//
// Giving a type its name: a static member
//     static constexpr char kMetaTypeName[] = "class Agent";
// or, for types that cannot carry one, a specialisation
//     template <> struct MetaTypeName<Foo> { static constexpr TypeNameText value{"struct Foo"}; };
// Templates specialise MetaTypeName with ComposeTemplateTypeName.

// A fixed-capacity text with its length, usable in constant expressions.
template <size_t Capacity>
struct TypeNameText {
  char mText[Capacity] = {};
  size_t mLength = 0;

  constexpr TypeNameText() = default;
  constexpr TypeNameText(const char (&text)[Capacity]) { Append(text, Capacity - 1); }

  constexpr void Append(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) mText[mLength++] = text[i];
  }
  template <size_t C>
  constexpr void Append(const TypeNameText<C>& text) {
    Append(text.mText, text.mLength);
  }
  constexpr char Last() const { return mLength ? mText[mLength - 1] : '\0'; }
  constexpr const char* c_str() const { return mText; }
};

template <size_t N>
TypeNameText(const char (&)[N]) -> TypeNameText<N>;

template <class T>
struct MetaTypeName {
  static constexpr TypeNameText value{T::kMetaTypeName};
};

// The decimal digits of a template argument, as the type name spells them.
template <int N>
constexpr auto DecimalTypeNameText() {
  static_assert(N >= 0);
  TypeNameText<12> out;
  char digits[11] = {};
  int n = 0;
  int v = N;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n > 0) out.Append(&digits[--n], 1);
  return out;
}

// prefix + "<" + the arguments joined by "," + ">", with a space before the
// closing bracket when the last argument ends in one.
template <size_t P, size_t... C>
constexpr auto ComposeTemplateTypeName(const char (&prefix)[P], const TypeNameText<C>&... args) {
  TypeNameText<P + (C + ... + 0) + 3> out;
  out.Append(prefix, P - 1);
  out.Append("<", 1);
  bool first = true;
  auto add = [&](const auto& arg) {
    if (!first) out.Append(",", 1);
    first = false;
    out.Append(arg);
  };
  (add(args), ...);
  if (out.Last() == '>') out.Append(" ", 1);
  out.Append(">", 1);
  return out;
}

#define ENGINE_META_NAME(Type, Text)           \
  template <>                                  \
  struct MetaTypeName<Type> {                  \
    static constexpr TypeNameText value{Text}; \
  }

ENGINE_META_NAME(void, "void");
ENGINE_META_NAME(bool, "bool");
ENGINE_META_NAME(char, "char");
ENGINE_META_NAME(unsigned char, "unsigned char");
ENGINE_META_NAME(short, "short");
ENGINE_META_NAME(unsigned short, "unsigned short");
ENGINE_META_NAME(int, "int");
ENGINE_META_NAME(unsigned int, "unsigned int");
ENGINE_META_NAME(Long32, "long");
ENGINE_META_NAME(ULong32, "unsigned long");
ENGINE_META_NAME(float, "float");
ENGINE_META_NAME(double, "double");
ENGINE_META_NAME(uint64_t, "unsigned __int64");

class String;
class Symbol;
ENGINE_META_NAME(String, "class String");
ENGINE_META_NAME(Symbol, "class Symbol");

#undef ENGINE_META_NAME

// name + suffix: "char const", "class Agent *".
template <size_t C, size_t S>
constexpr auto SuffixTypeName(const TypeNameText<C>& name, const char (&suffix)[S]) {
  TypeNameText<C + S> out;
  out.Append(name);
  out.Append(suffix, S - 1);
  return out;
}

template <class T>
struct MetaTypeName<const T> {
  static constexpr auto value = SuffixTypeName(MetaTypeName<T>::value, " const");
};

template <class T>
struct MetaTypeName<T*> {
  static constexpr auto value = SuffixTypeName(MetaTypeName<T>::value, " *");
};

template <class T>
struct MetaTypeName<std::less<T>> {
  static constexpr auto value = ComposeTemplateTypeName("struct std::less", MetaTypeName<T>::value);
};
