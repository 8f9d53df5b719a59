#pragma once
// The camera binding area: the view camera of a scene, a camera's field of
// view and screen mapping, and the navigation camera's keys and settling.
void RegisterCameraScriptFunctions();
