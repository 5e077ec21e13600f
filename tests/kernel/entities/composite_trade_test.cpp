// Placeholder: the trades of this group of classes are tested here.
