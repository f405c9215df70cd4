// Writes the accent variables as one rule in a style element of the document head. The rule
// goes in through the style sheet's interface rather than as text, so the page's security
// policy can keep refusing inline style text (it admits empty style elements only).
export function writeRootRule(id: string, rule: string): void {
  let element = document.getElementById(id) as HTMLStyleElement | null;
  if (!element) {
    element = document.createElement("style");
    element.id = id;
    document.head.appendChild(element);
  }
  const sheet = element.sheet;
  if (!sheet) return;
  while (sheet.cssRules.length > 0) sheet.deleteRule(0);
  if (rule) sheet.insertRule(rule);
}
