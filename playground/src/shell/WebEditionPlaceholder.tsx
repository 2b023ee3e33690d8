// Stands where the web edition mounts on its routes until the sync client's
// browser edition lands; loaded on demand like the edition's own chunk.

export default function WebEditionPlaceholder() {
  return (
    <main className="web-edition-placeholder">
      <h1>Dovanel</h1>
    </main>
  );
}
