#pragma once
// The TLS library's thread locks. So far a stand-in
// (SslThreadLocksStandIn.cpp) that records its calls.
void InitSslThreadLocks();
void ShutdownSslThreadLocks();
