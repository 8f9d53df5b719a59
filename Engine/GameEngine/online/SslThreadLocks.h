#pragma once
// The TLS library's thread locks and libcurl's process-wide set-up. Made by
// engine start-up on the main thread before the thread pool starts (and
// clears the web-request stop flag), removed by shutdown after the pool's
// workers have ended. OpenSSL 3 locks itself: it asks for one lock and
// ignores the callback, so the array is kept only for older libraries.
void InitSslThreadLocks();
void ShutdownSslThreadLocks();
// The number of locks made (0 outside the engine's lifetime).
int SslThreadLockCount();
