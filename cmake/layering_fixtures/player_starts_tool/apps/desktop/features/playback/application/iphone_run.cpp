// A run that starts the tool itself instead of asking the phone's session.
void start(ProcessRunner& runner) { runner.start("pymobiledevice3", {"developer", "simulate-location", "clear"}); }
