#include "core/StandInCalls.h"
#include "render/objects/RenderObjectText.h"

void RenderObject_Text::SetPlaybackController(PlaybackController* controller) {
  standin::Record(controller ? "RenderObject_Text::SetPlaybackController controller"
                             : "RenderObject_Text::SetPlaybackController null");
}
