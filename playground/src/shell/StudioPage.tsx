export function StudioPage() {
  return (
    <main className="studio">
      <h1>Dovanel</h1>
    </main>
  );
}
