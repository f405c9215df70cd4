import type { IconName } from "../../kit/icons";

export interface Category {
  id: string;
  icon: IconName;
  tint: string;
}

// The complete list; a category shows the sections that exist so far.
export const CATEGORIES: readonly Category[] = [
  { id: "look", icon: "look", tint: "#a78bfa" },
  { id: "privacy", icon: "privacy", tint: "#60a5fa" },
  { id: "security", icon: "security", tint: "#34d399" },
  { id: "media", icon: "media", tint: "#fbbf24" },
  { id: "calls", icon: "calls", tint: "#4ade80" },
  { id: "network", icon: "network", tint: "#f472b6" },
];
