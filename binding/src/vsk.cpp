// The binding's allocator instance and its installer.
