// TolvaneKit: the base of every program.
