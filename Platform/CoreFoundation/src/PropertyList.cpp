// The property-list value model is header-only.
