// A DLL in the runtime's place that lacks its entry point: the program must
// treat it as no runtime at all.
extern "C" __declspec(dllexport) int StandInWithoutEntryPoint() { return 0; }
