// The host app's process entry.

#include "AppDelegate.h"
#include "MainViewController.h"
#include "dispatch/Stacks.h"

int main(int argc, char** argv) {
    ui::LaunchDescription launch;
    launch.makeDelegate = [] { return std::make_shared<app::AppDelegate>(); };
    launch.scenes[app::sceneConfigurationName] = {
        [] { return std::make_shared<app::SceneDelegate>(); },
        [] { return std::make_shared<app::MainViewController>(); },
    };
    // Non-zero only when the app could not start. The main thread reads the system's
    // answers, property lists, on a stack that holds their nesting.
    return dispatch::runWithLargeStacks([&] { return ui::applicationMain(argc, argv, launch); });
}
