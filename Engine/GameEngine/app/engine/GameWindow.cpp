#include "app/engine/GameWindow.h"

#include "app/engine/Application.h"
#include "core/ConsoleHook.h"

GameWindow::GameWindow() : mHandle(sNextHandle++) {
  spGameWindow = this;
  plat::MessageQueue::Get().Register(mHandle, this);
}

GameWindow::~GameWindow() {
  plat::MessageQueue::Get().Unregister(mHandle);
  if (spGameWindow == this) spGameWindow = nullptr;
}

void GameWindow::DestroyGameWindow() { delete spGameWindow; }

void GameWindow::GetDisplayRect(int32_t rect[4]) const {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = 1024;
  rect[3] = 768;
}

void GameWindow::OnFramePresented() {
  ++mFrames;
  if (mFrameLimit && mFrames == mFrameLimit) {
    ConsoleHookPrintf(0, nullptr, "Headless window: closing after %u frames.\n", unsigned(mFrames));
    plat::MessageQueue::Get().Post({mHandle, plat::kMsgClose, 0, 0});
  }
}

void GameWindow::OnMessage(const plat::Message& message) {
  switch (message.message) {
    case plat::kMsgClose:
      // The main loop ends; the game body then destroys the window.
      mbVisible = false;
      Application::SetWindowClosed();
      break;
    case plat::kMsgActivate:
      mbActive = message.wParam != 0;
      Application::SetApplicationActive(mbActive);
      Application::SetPaused(!mbActive);
      break;
    default: break;
  }
}
