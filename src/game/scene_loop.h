// The scene loop: runs one scene after another, each returning the number
// of the next, until a scene returns 0.
#pragma once

#include <functional>

namespace dz {

enum SceneState : int {
  kSceneEnd = 0,
  kSceneTitle = 1,        // title and user-disk stage: 2, or 0 to quit
  kScenePreparation = 2,  // 3 to play, 0 to quit, 2 to start again
  kScenePlay = 3,         // its game end code: 0, 2, 4 or 5
  kSceneDefeat = 4,       // result screen after a defeat: 2
  kSceneVictory = 5,      // result screen after a victory: 2
};

using SceneFunction = std::function<int()>;

// Installs the function that runs scene state (1 to 5). A state without a
// function ends the loop as if its scene had returned 0.
void RegisterScene(int state, SceneFunction scene);
void ClearScenes();
// True when scene state (1 to 5) has a function.
bool HasScene(int state);

// Writes the tag and table directory of the shared game block (marking the
// weapon cache free), then runs the scenes from state 1. The link partner
// slot that is current before each scene is made current again after it.
void RunSceneLoop();

}  // namespace dz
