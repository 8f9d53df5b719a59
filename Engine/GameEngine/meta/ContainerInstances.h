#pragma once
// The handle and container instances the engine's type registration builds
// at start-up (the rest are built by their getters on first use).
//
// Built at start-up here: Handle<PropertySet>, DCArray<Handle<PropertySet>>,
// DCArray<DCArray<String>>, Map<String,String>, Map<String,bool>,
// Map<String,Vector3>, Map<String,DCArray<String>>, Set<String>,
// StringFilter. On first use: Set<int>, Map<Symbol,int>, Map<Symbol,bool>,
// every HandleLock<T>. Each is its template's one pattern (meta/ContainerMeta.h,
// resource/Handle.h) bound to its types; the class function table gives
// Set<String>, StringFilter and the maps their CopyConstruct.
void RegisterHandleAndContainerInstances();
