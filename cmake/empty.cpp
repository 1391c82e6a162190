// Keeps a core library valid while its folder has no sources yet.
