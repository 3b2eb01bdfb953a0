#pragma once

namespace velmor::bridge {

// Writes the manifest beside the bridge and into the native-messaging folder of each
// browser, reporting each step on the console; the exit code. The copy beside the bridge is
// best effort: when it cannot be written the console says so and the run still succeeds.
int register_host();

// Removes the manifest from each browser's folder and beside the bridge; the exit code.
int unregister_host();

} // namespace velmor::bridge
