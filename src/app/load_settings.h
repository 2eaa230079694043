// Steps 3 to 7 of the start: user folders, the required settings file applied
// to the environment, the working folders "data" and "logs", and every setting
// read once into the process-wide Settings.
#pragma once

namespace zarner {

// Runs the steps in order; the first failure throws and ends the start. A
// settings file that group or others can read gets a warning line on standard
// error, and the start goes on. load_app_paths must have run.
void load_settings();

}  // namespace zarner
