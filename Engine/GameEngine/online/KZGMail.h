#pragma once
// In-game mail. So far a stand-in (KZGMailStandIn.cpp).
// The platform's mail object: none.
void* KZGMailGetPlatformMail();
