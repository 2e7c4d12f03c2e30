// A shared object that looks like a plug-in but exports no entry point.
extern "C" int NoEntryPluginVersion() { return 1; }
