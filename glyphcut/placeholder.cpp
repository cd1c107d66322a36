// placeholder until the phases land
namespace glyphcut {}
