// As in the program's web view, where the page script freezes it before any other.
Object.freeze(Object.prototype);
