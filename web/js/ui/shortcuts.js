// Keyboard shortcuts and the command palette.
export function wireShortcuts() {}
