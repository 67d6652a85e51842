// Light and dark: the person's choice, else the system's preference.
export function wireTheme() {}
