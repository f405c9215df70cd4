// The text catalogues are bundled as plain objects of texts.
declare module "*.json" {
  const texts: Record<string, string>;
  export default texts;
}
