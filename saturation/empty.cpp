// Placeholder translation unit: the engine's library has no sources yet.
