#pragma once

// What the core containers need of the reflection layer, declared here and
// defined one layer up (meta/, which depends on core). The containers are
// templates, so nothing in the compiled core library refers to these; a
// translation unit that instantiates a reflected container includes
// "meta/MetaTypes.h" (or "meta/Containers.h", which brings both), and a
// missing include shows as an incomplete MetaDescriptionOf<T>.

class String;
struct MetaClassDescription;

// MetaDescriptionOf<T>::Get(): T's one type description, filled on first use.
template <class T>
struct MetaDescriptionOf;

// The type whose description a container reports for elements of type T.
// Every smart pointer reports the one description of Ptr<PtrBase>
// (core/Ptr.h specialises this).
template <class T>
struct MetaElementType {
  using type = T;
};

// The value's text through its type's ToString operation; an empty String
// when the type has none.
String MetaToString(const void* value, MetaClassDescription* type);
